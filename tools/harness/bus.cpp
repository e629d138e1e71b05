// Private dbus-daemons and a libdbus client for asking the services on them.
#include "bus.h"

#include <dbus/dbus.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace harness {

namespace {

// A system bus stand-in needs a policy that lets anyone own and call anything; a session bus
// takes the packaged session configuration.
const char* const OPEN_SYSTEM_POLICY = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)";

} // namespace

// Picks the arguments for the kind of bus, starts the daemon, then polls its standard output until
// the address appears there. A constructed Bus therefore has a usable address(), since the
// constructor throws when none was read.
Bus::Bus(Kind kind) : folder_("tessavin-bus") {
    // Its socket in a folder of the test's own, never a shared one.
    std::vector<std::string> arguments = {"--nofork", "--nopidfile", "--nosyslog",
                                          "--print-address=1",
                                          "--address=unix:dir=" + folder_.path()};
    if (kind == Kind::Session) {
        arguments.push_back("--session");
    } else {
        const std::string configuration = folder_.path() + "/system.conf";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the daemon is started to read it.
        std::ofstream(configuration) << OPEN_SYSTEM_POLICY;
        arguments.push_back("--config-file=" + configuration);
    }
    daemon_ = std::make_unique<Process>("dbus-daemon", arguments, Environment{});
    pollUntil(std::chrono::seconds(30), std::chrono::milliseconds(10), [&] {
        const std::string printed = daemon_->standardOutput();
        // Output can arrive in pieces, so the address is taken only once its line is complete; a
        // part of it would look like a valid but wrong address.
        if (printed.find('\n') != std::string::npos) {
            address_ = printed.substr(0, printed.find('\n'));
        }
        // A daemon that has ended will print nothing more, so polling stops then instead of using
        // up the 30 seconds.
        return !address_.empty() || !daemon_->running();
    });
    if (address_.empty()) {
        throw std::runtime_error("dbus-daemon did not start: " + daemon_->errorTail());
    }
}

Bus::~Bus() = default;

void Bus::kill() {
    daemon_->kill();
}

void Bus::stop() {
    daemon_->signal(SIGSTOP);
}

void Bus::resume() {
    daemon_->signal(SIGCONT);
}

NoSessionBus::NoSessionBus() : runtime_("tessavin-nobus") {}

Environment NoSessionBus::environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", runtime_.path()}};
}

BusClient::BusClient(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not shared with another client in this process, and libdbus requires
    // its owner to close it before the last unref. Opening it does not introduce it to the bus;
    // dbus_bus_register does that, and the daemon takes no other calls before it.
    connection_ = dbus_connection_open_private(address.c_str(), &error);
    if (connection_ == nullptr || !dbus_bus_register(connection_, &error)) {
        // Copied into a string first, because dbus_error_free releases the message.
        const std::string why = dbus_error_is_set(&error) ? error.message : "no connection";
        dbus_error_free(&error);
        // A constructor that throws gets no destructor call, so a connection that opened but
        // failed to register is closed here.
        if (connection_ != nullptr) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
        throw std::runtime_error("cannot connect to the bus " + address + ": " + why);
    }
    // With this off, libdbus does not exit the process when the connection drops, so a test can
    // lose its daemon and carry on.
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
}

BusClient::~BusClient() {
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
}

namespace {

// libdbus takes a basic value by its address and copies it into the message, so the locals below
// need to live only for the call. For a string that is the address of the char pointer, not the
// pointer itself.
void append(DBusMessageIter& into, const Argument& argument) {
    switch (argument.type) {
    case Argument::Type::String: {
        const char* text = argument.text.c_str();
        dbus_message_iter_append_basic(&into, DBUS_TYPE_STRING, &text);
        break;
    }
    case Argument::Type::Uint32: {
        const dbus_uint32_t number = argument.number;
        dbus_message_iter_append_basic(&into, DBUS_TYPE_UINT32, &number);
        break;
    }
    case Argument::Type::Boolean: {
        // D-Bus allows only 0 and 1 in a boolean, so a number such as 5 is sent as TRUE.
        const dbus_bool_t truth = argument.number != 0 ? TRUE : FALSE;
        dbus_message_iter_append_basic(&into, DBUS_TYPE_BOOLEAN, &truth);
        break;
    }
    case Argument::Type::Double: {
        const double real = argument.real;
        dbus_message_iter_append_basic(&into, DBUS_TYPE_DOUBLE, &real);
        break;
    }
    }
}

// Walks the values depth first and adds them in the order met, so nesting is lost: the string "a",
// a variant holding the uint32 7 and the array ["b", "c"] give texts a, b, c and numbers 7. A type
// without a branch here adds nothing.
void flatten(DBusMessageIter& from, Reply& reply) {
    do {
        const int type = dbus_message_iter_get_arg_type(&from);
        // Reached when a container is empty, as its inner iterator has no first item.
        if (type == DBUS_TYPE_INVALID) {
            return;
        }
        if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH) {
            const char* text = nullptr;
            dbus_message_iter_get_basic(&from, &text);
            reply.texts.emplace_back(text);
        } else if (type == DBUS_TYPE_UINT32 || type == DBUS_TYPE_BOOLEAN) {
            // libdbus writes a boolean as a 32-bit dbus_bool_t, so one variable fits both types.
            dbus_uint32_t number = 0;
            dbus_message_iter_get_basic(&from, &number);
            reply.numbers.push_back(number);
        } else if (type == DBUS_TYPE_VARIANT || type == DBUS_TYPE_ARRAY ||
                   type == DBUS_TYPE_STRUCT) {
            DBusMessageIter inner;
            dbus_message_iter_recurse(&from, &inner);
            flatten(inner, reply);
        }
    } while (dbus_message_iter_next(&from));
}

} // namespace

std::optional<Reply> BusClient::call(const std::string& destination, const std::string& path,
                                     const std::string& interface, const std::string& method,
                                     const std::vector<Argument>& arguments) {
    DBusMessage* message = dbus_message_new_method_call(destination.c_str(), path.c_str(),
                                                        interface.c_str(), method.c_str());
    if (message == nullptr) {
        throw std::runtime_error("cannot make a call of " + method);
    }
    DBusMessageIter into;
    dbus_message_iter_init_append(message, &into);
    for (const Argument& argument : arguments) {
        append(into, argument);
    }
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* answer =
        dbus_connection_send_with_reply_and_block(connection_, message, 10000, &error);
    dbus_message_unref(message);
    if (answer == nullptr) {
        // The error's name has to stay in this text, because ownerOf searches for it.
        lastError_ = method + ": " +
                     (dbus_error_is_set(&error)
                          ? std::string(error.name) + ": " + (error.message ? error.message : "")
                          : std::string("no answer"));
        dbus_error_free(&error);
        return std::nullopt;
    }
    Reply reply;
    DBusMessageIter from;
    // False for an answer without arguments; the caller then gets an empty Reply, which is
    // distinct from the nullopt of a failed call.
    if (dbus_message_iter_init(answer, &from)) {
        flatten(from, reply);
    }
    dbus_message_unref(answer);
    return reply;
}

bool BusClient::hasOwner(const std::string& name) {
    const auto reply = call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "NameHasOwner",
                            {Argument::string(name)});
    if (!reply || reply->numbers.empty()) {
        throw std::runtime_error("the bus daemon did not say whether " + name +
                                 " has an owner: " + lastError_);
    }
    return reply->numbers.front() != 0;
}

std::string BusClient::ownerOf(const std::string& name) {
    const auto reply = call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner",
                            {Argument::string(name)});
    if (reply && !reply->texts.empty()) {
        return reply->texts.front();
    }
    // This error is the daemon's real answer that nobody owns the name, so it gives an empty
    // string while other failures throw. lastError_ counts only when this call failed, since a
    // successful one leaves older text in place.
    if (!reply && lastError_.find(DBUS_ERROR_NAME_HAS_NO_OWNER) != std::string::npos) {
        return "";
    }
    throw std::runtime_error("the bus daemon did not say who owns " + name + ": " + lastError_);
}

void BusClient::own(const std::string& name) {
    const auto reply =
        call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "RequestName",
             {Argument::string(name), Argument::uint32(DBUS_NAME_FLAG_DO_NOT_QUEUE)});
    if (!reply || reply->numbers.empty() ||
        reply->numbers.front() != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        throw std::runtime_error("cannot take the bus name " + name + ": " +
                                 (reply ? "another owner has it" : lastError_));
    }
}

bool BusClient::waitForCall(const std::string& method, std::chrono::milliseconds timeout) {
    bool called = false;
    pollUntil(timeout, std::chrono::milliseconds(10), [&] {
        // A timeout of 0 reads what is there without blocking, leaving the waiting to pollUntil.
        dbus_connection_read_write(connection_, 0);
        while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
            const char* member = dbus_message_get_member(message);
            // Once true, it stays true while the rest of the queue is drained, so messages behind
            // the match are dropped too. Only the member name is compared, not the interface or
            // path.
            called = called || (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
                                member != nullptr && method == member);
            dbus_message_unref(message);
        }
        return called;
    });
    return called;
}

} // namespace harness
