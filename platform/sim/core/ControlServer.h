#pragma once
#include <string>
#include <vector>

#include "AnswerSlices.h"

namespace zvsim {

class Simulator;

// The text protocol of the control channel: one request a line, answered by zero or more
// data lines and a closing "ok" or "err <reason>" line.
//   ping | faults reset | drop <code|any> <n> | drop-word <code> <word> <n> | delay <ms>
//   other-port <0|1>
//   second-address <0|1> | double <0|1> | silent <0|1> | short <code|any> <size, -1 off>
//   version <major> <minor> [<next n information replies only>] | serial <n> | model <code>
//   clock <status bits> | pcb <revision> (of the information block)
//   controller ... (the PA and tuner controllers, the address change: Controllers.h)
//   adc-reply <22|26> (the length of the ADC mode read reply)
//   mode <app|boot> | state
//   pa <id> <flags> <version> <byte 3> <pcb> | atu <id> <flags> <version> <pcb> <serial>
//   device defaults (PA, tuner, records, ADC mode and its reply length, model code, pending versions)
//   log | log clear | payload <code> [<argument>]
//   stream ... (the stream side's requests, StreamResponder.h)
//   scene ... (the receivers' scenes, SceneSet.h)
//   calib ... (the calibration records' requests, CalibrationStore.h)
//   discovery self | discovery none
//   discovery add <serial> <model> <announced address> <port> <status> [<size>]
//   impair <in|out> <settings> | off     the seeded impairment of that direction of the link
//       (in: the plug-in's datagrams, out: the simulator's), settings as Impairment.h reads them
//   impair <in|out> silence <ms> [<protocol>]   that direction falls silent from now on for ms
//       (only that protocol's datagrams when given: command, stream, discovery)
//   impair <in|out> show | stats [<protocol>]   "impair <settings>" | "impairment offered <n> delivered ..."
//       (the counts of that protocol's datagrams alone when given)
//   boot-erase-fail <n> | boot-reject <block> <n> | boot-never <0|1> | flash <offset> <length>
// "faults reset" also clears the boot-loader faults and both directions' impairment, and drops
// the replies a delay still holds back. "flash" answers "flash <hex>".
// "payload" answers "payload <hex>" with the last acknowledged payload of that application
// command (of that argument when given; empty hex for an empty payload), or "err no payload"
// when none came.
// Log lines: "rec <steady ns>[:<sent ns>] <in|out> <local addr> <local port> <peer addr> <peer port>
// <hex>"; a datagram out carries when its send returned after the time taken before it.
class ControlServer
{
public:
    explicit ControlServer(Simulator& sim) : m_sim(sim) {}
    // The answer to one request line, made a slice at a time (the log's and a capture's run to
    // megabytes).
    AnswerSlices answer(const std::string& line);
    // The whole answer at once.
    std::string execute(const std::string& line);

private:
    std::string answerNow(const std::vector<std::string>& w, const std::string& line);
    std::string impair(const std::vector<std::string>& words);
    Simulator& m_sim;
};

} // namespace zvsim
