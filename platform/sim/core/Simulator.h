#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceState.h"
#include "Faults.h"
#include "Impairment.h"
#include "Recorder.h"
#include "Responder.h"

namespace zvsim {

class ControlServer;

// The simulated transceiver: one UDP socket per protocol port on its address, served by one
// loop thread together with the control channel. Every datagram in and out goes to the
// shared recorder. Sends are bounded: replies are only ever sent in answer to a datagram,
// at most kMaxPending wait for their delay, and the loop ends by itself after maxRunTime.
class Simulator
{
public:
    // What one pass of the loop writes of control answers: a few milliseconds of a sanitizer's
    // build, so the stream keeps its pace while megabytes of an answer are made.
    static constexpr std::size_t kAnswerSliceBytes = 64 * 1024;

    static constexpr std::size_t kMaxPending = 1024;

    // secondAddress may be empty: the "reply from a second address" fault then sends from
    // the primary address.
    explicit Simulator(std::string address, std::string secondAddress = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds address:port (port 0 picks a free one) for the responder; before start().
    // bindAddress replaces the device's address for receiving, e.g. "0.0.0.0" for a
    // protocol that must hear broadcasts; replies still leave from the device's address.
    // Returns the bound port, or 0 when binding failed.
    std::uint16_t addResponder(std::uint16_t port, std::unique_ptr<Responder> responder, const std::string& bindAddress = {});
    // Serves the text control protocol on fd (which the simulator then owns); end of file
    // on it stops the simulator.
    void setControlFd(int fd);
    void setMaxRunTime(std::chrono::milliseconds t) { m_maxRunTime = t; }

    bool start();
    void stop();
    // Blocks until the loop has ended (control channel closed, stop() or max run time).
    void wait();
    bool isRunning() const { return m_running.load(); }
    // Offers a control request to every responder; false when none took it. Loop thread.
    bool controlResponders(const std::vector<std::string>& words, std::string& answer);
    AnswerSlices controlInSlices(const std::vector<std::string>& words);

    // The link's two directions: In carries the plug-in's datagrams to the simulator, Out the
    // simulator's to the plug-in. Each has one seeded impairment stage. Loop thread, or before
    // start().
    enum class Direction { In, Out };
    void setImpairment(Direction d, const ImpairmentSettings& s);
    const ImpairmentSettings& impairment(Direction d) const;
    // Datagrams of that protocol (every protocol when empty) in that direction are lost from
    // now for ms milliseconds.
    void silence(Direction d, int ms, const std::string& protocol);
    // The replies a delay still holds back never leave (a test's held reply must not reach the
    // next one). On the loop's thread, as every control request.
    void dropHeldReplies();
    // What that direction's stage did, to every datagram or (protocol given) to that
    // protocol's alone.
    ImpairmentCounts impairmentCounts(Direction d, const std::string& protocol = {}) const;

    Recorder& recorder() { return m_recorder; }
    Faults& faults() { return m_faults; }
    DeviceState& device() { return m_device; }
    const std::string& address() const { return m_address; }

private:
    struct Endpoint;
    struct Pending;
    class EndpointReplier;
    class EndpointSender;

    void loop();
    struct OutDatagram;
    struct InDatagram;

    void receive(Endpoint& ep, int fd);
    // One datagram as it reaches the responder: recorded, dropped by a fault or handled.
    void process(Endpoint& ep, const Incoming& in);
    // Through the Out stage when it is engaged, else at once.
    void send(const char* protocol, int fd, const std::string& fromAddress, std::uint16_t fromPort,
        const std::string& toAddress, std::uint16_t toPort, const Bytes& bytes, bool record = true);
    void send(const char* protocol, OutDatagram d);
    void transmit(const OutDatagram& d);
    void releaseImpaired(std::int64_t nowNs);
    void tickDue(std::int64_t nowNs);
    void flushDue(std::int64_t nowNs);
    // The control socket: takes what the client wrote; answers requests a slice at a time;
    // sends what the client has room for. False when the client has gone.
    bool readControl();
    bool serveControl();
    bool flushControl();
    bool controlPending() const;

    std::string m_address;
    std::string m_secondAddress;
    std::vector<std::unique_ptr<Endpoint>> m_endpoints;
    std::vector<Pending> m_pending;
    std::unique_ptr<ControlServer> m_control;
    int m_controlFd = -1;
    std::string m_controlInput;
    // Answers not yet taken by the client, from m_controlOutputAt on.
    std::string m_controlOutput;
    std::size_t m_controlOutputAt = 0;
    // The answer being made, a slice at a time; empty when none is.
    AnswerSlices m_answering;
    Bytes m_receiveBuffer;
    int m_wakePipe[2] = {-1, -1};
    std::chrono::milliseconds m_maxRunTime{std::chrono::minutes(30)};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopRequested{false};
    std::thread m_thread;
    std::unique_ptr<Impairment<InDatagram>> m_inStage;
    std::unique_ptr<Impairment<OutDatagram>> m_outStage;
    Recorder m_recorder;
    Faults m_faults;
    DeviceState m_device;
};

} // namespace zvsim
