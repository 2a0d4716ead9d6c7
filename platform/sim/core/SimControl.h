#pragma once
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CalibrationStore.h"
#include "Impairment.h"
#include "Recorder.h"
#include "StreamCounters.h"
#include "Wire.h"
#include "scene/SceneSignal.h"

namespace zvsim {

// The test's side of the control channel to a simulator that runs in another process
// (the namespace runner passes the descriptor in ZV_SIM_CONTROL_FD).
class SimControl
{
public:
    static constexpr const char* kEnvironment = "ZV_SIM_CONTROL_FD";

    explicit SimControl(int fd) : m_fd(fd) {}
    // The channel the runner handed over, or null when the process was not started by it.
    static std::unique_ptr<SimControl> fromEnvironment();

    // Sends one request; true on "ok". Data lines before "ok" land in lines when given.
    bool request(const std::string& line, std::vector<std::string>* lines = nullptr);
    const std::string& lastError() const { return m_error; }

    bool resetFaults() { return request("faults reset"); }
    bool dropFirst(int code, int count);          // code -1: every code
    // The next count requests of a code whose first payload word is word are lost.
    bool dropWord(int code, std::uint32_t word, int count);
    bool setShortReply(int code, int size);       // size -1: off
    bool setDelayMs(int ms);
    bool delayFirst(int code, int count, int ms); // the next count replies of a code held back ms
    bool setReplyFromOtherPort(bool on);
    bool setReplyFromSecondAddress(bool on);
    bool setDoubleReply(bool on);
    // Nothing heard, answered or streamed while on (see Faults.h); resetFaults ends it.
    bool setSilent(bool on) { return request(std::string("silent ") + (on ? "1" : "0")); }
    // The seeded impairment of one direction of the link (In: the plug-in's datagrams, Out: the
    // simulator's); resetFaults() takes both off. New settings restart the generator from their
    // seed and clear the counts.
    enum class Link { In, Out };
    bool impair(Link direction, const ImpairmentSettings& settings);
    bool impairOff(Link direction);
    // That direction falls silent from now for ms (only the protocol's datagrams when given:
    // "command", "stream", "discovery").
    bool silence(Link direction, int ms, const std::string& protocol = {});
    // What that direction did to every datagram, or to one protocol's alone.
    bool impairmentCounts(Link direction, ImpairmentCounts& out, const std::string& protocol = {});
    bool setVersions(int major, int minor);
    // The next count information replies carry these versions, later ones the set versions.
    bool setVersionsFor(int major, int minor, int count);
    bool setSerial(std::uint32_t serial);
    // The model code of the information block (stored big-endian at payload offset 8).
    bool setModelCode(std::uint32_t code);
    // The ADC mode read reply's length: 22 or 26 bytes.
    bool setAdcReplySize(int bytes) { return request("adc-reply " + std::to_string(bytes)); }
    // The PA controller's information block (reply to 0x54); default 1, 0, 13, 0, 1.
    bool setPaBlock(int id, int flags, int version, int byte3, int pcb);
    // The tuner's information block (reply to 0x5A); default ID 255, no tuner.
    bool setAtuBlock(int id, int flags, int version, int pcb, std::uint32_t serial);
    // PA and tuner blocks, calibration records, ADC mode, model code and pending versions back
    // to a fresh device's.
    bool resetDevice() { return request("device defaults"); }
    // What a START of the plug-in starts besides receive packets (see StreamResponder.h).
    bool streamAuto(bool transmit, int seconds);
    bool setBootMode(bool boot);
    bool bootMode();
    bool clearLog() { return request("log clear"); }
    // The information block's clock status bits and PCB revision (back with resetDevice).
    bool setClockStatus(std::uint32_t bits) { return request("clock " + std::to_string(bits)); }
    bool setPcbRevision(std::uint32_t revision) { return request("pcb " + std::to_string(revision)); }
    // The PA and tuner controllers, the tuner and the address change (Controllers.h): the
    // words after "controller".
    bool controller(const std::string& words, std::vector<std::string>* lines = nullptr)
    {
        return request("controller " + words, lines);
    }
    // A controller's transfer: its verdict line ("clean" when nothing went wrong) and the
    // image it took; empty when the request failed.
    std::string controllerVerdict(bool pa);
    Bytes controllerImage(bool pa);
    // Boot-loader faults (cleared by resetFaults) and the flash.
    bool failErases(int count);
    bool rejectBlock(int index, int count);
    bool setNeverEntersBootLoader(bool on);
    // The deciphered flash bytes; empty when the request failed.
    Bytes flash(std::size_t offset, std::size_t length);
    // The last quit's CRC check: -1 none, 0 bad, 1 good; -2 when the request failed.
    int flashCheck();
    // Discovery answers: the device itself (default), nobody, or the listed units.
    bool discoverySelf() { return request("discovery self"); }
    bool discoveryNone() { return request("discovery none"); }
    bool addDiscoveryUnit(std::uint32_t serial, std::uint16_t model, const std::string& announcedAddress,
        std::uint16_t port, std::uint16_t status, int size = 24);
    // Every datagram in and out, in the order the simulator handled them: a request with the
    // time it reached the simulator, a reply with the time it left (a test tells a reply the
    // plug-in stopped waiting for from one it lost by those times). A log the simulator does
    // not hand over aborts the caller, with the reason on standard error.
    std::vector<Record> records();
    // The same, false (and out empty) when the simulator did not hand the log over.
    bool readRecords(std::vector<Record>& out);
    // The payload of the last application command of that code that the device acknowledged,
    // as it came (any length); false when none came since the simulator started.
    bool lastPayload(std::uint16_t code, Bytes& out);
    // The same of that code and argument (a receiver's setting, say): what the transceiver
    // holds of it.
    bool lastPayload(std::uint16_t code, std::uint32_t argument, Bytes& out);

    // The calibration records: see CalibrationStore.h. Reset them in each test's init().
    bool resetCalibration() { return request("calib reset"); }
    // Stores 468 raw bytes as the record (a wrong CRC, NaN fields: as given).
    bool setCalibrationRecord(CalibrationStore::Kind kind, const Bytes& record);
    // The stored record; empty when the request failed.
    Bytes calibrationRecord(CalibrationStore::Kind kind);
    // Every write since the reset, oldest first, with its CRC verdict.
    bool calibrationWrites(std::vector<CalibrationStore::Write>& out);
    // Calibration requests of a wrong length since the reset.
    bool calibrationFaults(std::vector<CalibrationStore::Fault>& out);

    // The stream side: see StreamResponder.h.
    bool streamStart(const std::string& toAddress, std::uint16_t toPort, int rateExponent, int receivers,
        bool transmit, int seconds);
    bool streamSide(int bandScopeMs, int sensorsMs, int buttonsMs);
    // Button packets carrying these status words, one each, paceMs apart (from the next start
    // when the stream is not running); an empty list drops what is left.
    bool streamButtons(int paceMs, const std::vector<std::uint32_t>& words);
    bool streamFaults(int every);
    // The sensor packets' peak power (tenths of a watt) and SWR (x 10); off: the defaults.
    bool streamSensors(int powerTenths, int swrTenths)
    {
        return request("stream sensors " + std::to_string(powerTenths) + ' ' + std::to_string(swrTenths));
    }
    bool streamStop() { return request("stream stop"); }
    bool streamReset() { return request("stream reset"); }
    bool streamStats(StreamCounters& out);
    // The stream loop's last pauses, oldest first ("stream pauses").
    bool streamPauses(std::vector<StreamPause>& out);
    // The sequence numbers of the next receive packet and the next transmit request (see
    // "stream sequences" in StreamResponder.h).
    struct StreamSequences
    {
        std::uint16_t receive = 0;
        std::uint16_t transmit = 0;
    };
    bool streamSequences(StreamSequences& out);
    // Whether a packet numbered sequence left at or after the one numbered first, the 16-bit
    // numbers wrapping around.
    static bool sequenceFrom(std::uint16_t sequence, std::uint16_t first)
    {
        return std::int16_t(std::uint16_t(sequence - first)) >= 0;
    }
    // The sums of receiver's receive payloads of the last seconds, oldest first (StreamResponder.h).
    struct PayloadSum
    {
        std::uint16_t sequence = 0;
        std::uint64_t sum = 0;
    };
    bool streamSums(int receiver, std::vector<PayloadSum>& out);
    std::vector<Bytes> streamReplies();
    // From its next packet, receiver carries one complex tone (white noise of noiseDbfs total
    // power beneath it unless noiseDbfs is below -300) instead of the synthetic band: a
    // one-tone scene.
    bool streamTone(int receiver, double offsetHz, double levelDbfs, double noiseDbfs = -400.0);
    bool streamToneOff(int receiver);
    // From the next start, the microphone samples the transmit requests carry: the synthetic
    // scene (the default), zeros, or one or two real tones of levelDbfs each.
    bool streamMicScene() { return request("stream mic scene"); }
    bool streamMicSilence() { return request("stream mic silence"); }
    bool streamMicTone(double hz, double levelDbfs);
    bool streamMicTones(double hz1, double hz2, double levelDbfs);
    // From the next start, the band-scope frames: one complex tone at that fraction of the band
    // scope's sample rate (-0.5..0.5), or the synthetic band.
    bool streamBandScopeTone(double cyclesPerSample, double levelDbfs);
    bool streamBandScopeBand() { return request("stream bandscope band"); }
    // Which replies a capture keeps.
    enum class Replies { All, Receive, Transmit };
    // Keeps the first count replies (of that kind) of every later start in arrival order; 0
    // keeps none.
    bool streamCapture(int count, Replies kind = Replies::All);
    // The kept replies from index first on, at most count of them.
    std::vector<Bytes> streamCaptured(int first = 0, int count = 100000);
    // How many replies are kept so far; -1 when the request failed.
    int streamCapturedCount();

    // The receivers' scenes (SceneSet.h); every change reaches a running stream at its next
    // packet. sceneAdd formats the signal as the control channel's word (SceneText.h).
    bool sceneAdd(int receiver, const zvscene::SceneSignal& signal);
    bool sceneAdd(int receiver, const std::string& signalWord);
    bool sceneLevel(int receiver, int index, double levelDbfs);
    // White noise of that total power over the stream band; at or below -300, none.
    bool sceneNoise(int receiver, double totalDbfs);
    bool sceneSeed(int receiver, std::uint32_t seed);
    bool sceneClear(int receiver);
    // The "scene show" lines; empty when the request failed.
    std::vector<std::string> sceneShow(int receiver);

    // The 200 IQ pairs of a 1210-byte stream datagram (a receive packet, a transmit reply), each
    // 24-bit value over 8388607; empty for any other size.
    static std::vector<std::complex<double>> pairs(const Bytes& datagram);

    // Parses one "rec" line of the log; false when it is not one.
    static bool parseRecord(const std::string& line, Record& out);

private:
    bool readLine(std::string& line);
    bool payloadOf(const std::string& requestLine, Bytes& out);
    int m_fd;
    std::string m_buffer;
    std::string m_error;
};

// Selectors for the recorder's records.
bool isRequest(const Record& r, std::uint16_t signature, std::uint16_t code);
bool isReply(const Record& r, std::uint16_t code);

} // namespace zvsim
