// Private D-Bus buses for tests: a dbus-daemon of its own, and a client that asks the services
// on it what a desktop session does.
#pragma once

#include "process.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct DBusConnection;

namespace harness {

// A dbus-daemon of its own, session or system type, ended when this goes.
class Bus {
  public:
    enum class Kind { Session, System };
    explicit Bus(Kind kind = Kind::Session);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    const std::string& address() const { return address_; }
    // Ends the daemon as a crash would: every connection to it goes at once.
    void kill();
    // Stops the daemon and lets it go on, as a hung one and one that recovers: the kernel still
    // takes new connections, and nothing answers them meanwhile.
    void stop();
    void resume();

  private:
    // First, so that it goes last.
    TemporaryFolder folder_;
    std::unique_ptr<Process> daemon_;
    std::string address_;
};

// No way to a session bus, for a program started with environment(): no bus address, and an
// empty runtime folder of its own for $XDG_RUNTIME_DIR, so no $XDG_RUNTIME_DIR/bus to fall back
// on; the folder goes when this does.
class NoSessionBus {
  public:
    NoSessionBus();
    NoSessionBus(const NoSessionBus&) = delete;
    NoSessionBus& operator=(const NoSessionBus&) = delete;

    Environment environment() const;

  private:
    TemporaryFolder runtime_;
};

// One argument of a method call, as the services take them.
struct Argument {
    enum class Type { String, Uint32, Boolean, Double } type;
    std::string text;
    std::uint32_t number = 0;
    double real = 0;
    static Argument string(std::string value) { return {Type::String, std::move(value)}; }
    static Argument uint32(std::uint32_t value) { return {Type::Uint32, {}, value}; }
    static Argument boolean(bool value) { return {Type::Boolean, {}, value ? 1u : 0u}; }
    static Argument real64(double value) { return {Type::Double, {}, 0, value}; }
};

// A reply's values, flattened: strings and object paths as text, numbers and booleans as
// numbers, a variant as what it holds, an array as its items in turn.
struct Reply {
    std::vector<std::string> texts;
    std::vector<std::uint32_t> numbers;
};

// A client connection to a bus, as a desktop's own tools would use it.
class BusClient {
  public:
    explicit BusClient(const std::string& address);
    ~BusClient();
    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;

    // Calls a method and waits for its answer; nothing when an error or no answer came, and
    // lastError() then names it.
    std::optional<Reply> call(const std::string& destination, const std::string& path,
                              const std::string& interface, const std::string& method,
                              const std::vector<Argument>& arguments = {});
    // Whether the name has an owner, as the bus daemon says; throws where it does not answer.
    bool hasOwner(const std::string& name);
    // The unique name of the name's owner, as the bus daemon says; empty where it has none;
    // throws where the daemon does not answer.
    std::string ownerOf(const std::string& name);
    // Takes a well-known name; this client then answers nothing that is sent to it.
    void own(const std::string& name);
    // Waits until a call of `method` reaches this client, leaving it unanswered; true once one
    // has, false when none came within `timeout`. The calls before it are dropped.
    bool waitForCall(const std::string& method, std::chrono::milliseconds timeout);
    // The D-Bus error of the last call that failed ("org.freedesktop.DBus.Error.ServiceUnknown:
    // The name ... was not provided"), or a timeout's.
    const std::string& lastError() const { return lastError_; }

  private:
    DBusConnection* connection_ = nullptr;
    std::string lastError_;
};

} // namespace harness
