// The desktop notification as a notification service on the session bus
// receives it. A private bus and a recording stand-in for the service run in
// this process.
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "app.h"
#include "bindings.h"
#include "config_print.h"
#include "fake_clock.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

// A session bus daemon of this test's own, named in the environment as the
// session bus. Whatever runs on the machine's own bus is never reached.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        std::string printAddress = "--print-address=" + std::to_string(out[1]);
        char* argv[] = {const_cast<char*>("dbus-daemon"),
                        const_cast<char*>("--session"),
                        const_cast<char*>("--nofork"),
                        const_cast<char*>("--nopidfile"),
                        printAddress.data(),
                        nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Not the test's own output: a test that dies before its destructor
        // runs must not leave the daemon holding the runner's pipe open.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("dbus-daemon could not be started");
        }
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
        ::close(out[0]);
        env_.emplace("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    }
    ~PrivateSessionBus() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
    std::optional<ScopedEnv> env_;
};

constexpr const char* introspection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg direction="in" type="s" name="app_name"/>
      <arg direction="in" type="u" name="replaces_id"/>
      <arg direction="in" type="s" name="app_icon"/>
      <arg direction="in" type="s" name="summary"/>
      <arg direction="in" type="s" name="body"/>
      <arg direction="in" type="as" name="actions"/>
      <arg direction="in" type="a{sv}" name="hints"/>
      <arg direction="in" type="i" name="expire_timeout"/>
      <arg direction="out" type="u" name="id"/>
    </method>
    <method name="GetCapabilities">
      <arg direction="out" type="as" name="capabilities"/>
    </method>
    <method name="GetServerInformation">
      <arg direction="out" type="s" name="name"/>
      <arg direction="out" type="s" name="vendor"/>
      <arg direction="out" type="s" name="version"/>
      <arg direction="out" type="s" name="spec_version"/>
    </method>
    <method name="CloseNotification">
      <arg direction="in" type="u" name="id"/>
    </method>
  </interface>
</node>)";

struct Received {
    std::string appIcon, summary, body;
    std::optional<bool> suppressSound;
};

// Owns org.freedesktop.Notifications on the test bus and records every Notify
// call. Serves on a main loop of its own thread.
class FakeNotificationService {
public:
    // A service that hangs takes every Notify call and never answers it.
    explicit FakeNotificationService(bool hangs = false) : hangs_(hangs) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            serve();
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return ready_; });
    }

    ~FakeNotificationService() {
        g_main_loop_quit(loop_);
        thread_.join();
        for (auto* invocation : unanswered_) g_object_unref(invocation);
        if (ownerId_) g_bus_unown_name(ownerId_);
        if (connection_) g_object_unref(connection_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    bool ready() const { return named_; }

    std::vector<Received> received() {
        std::lock_guard lock(mu_);
        return received_;
    }

private:
    void serve() {
        GError* error = nullptr;
        // A connection of its own: the process's shared one would outlive
        // this test's bus.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address) {
            connection_ = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        if (!connection_) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            finishStart(false);
            return;
        }
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        static const GDBusInterfaceVTable vtable = {&FakeNotificationService::onCall, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        ownerId_ = g_bus_own_name_on_connection(
            connection_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const char*, gpointer self) {
                static_cast<FakeNotificationService*>(self)->finishStart(true);
            },
            [](GDBusConnection*, const char*, gpointer self) {
                static_cast<FakeNotificationService*>(self)->finishStart(false);
            },
            this, nullptr);
    }

    void finishStart(bool named) {
        std::lock_guard lock(mu_);
        if (ready_) return;
        named_ = named;
        ready_ = true;
        changed_.notify_all();
    }

    static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                       GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeNotificationService*>(data);
        const std::string name = method;
        if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
        } else if (name == "GetCapabilities") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(@as [],)"));
        } else if (name == "Notify") {
            const char *appName, *icon, *summary, *body;
            guint32 replaces;
            GVariantIter* actions;
            GVariant* hints;
            gint32 timeout;
            g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &appName, &replaces, &icon, &summary, &body, &actions, &hints,
                          &timeout);
            Received r{icon, summary, body, std::nullopt};
            gboolean suppress;
            if (g_variant_lookup(hints, "suppress-sound", "b", &suppress)) r.suppressSound = suppress;
            g_variant_iter_free(actions);
            g_variant_unref(hints);
            {
                std::lock_guard lock(self->mu_);
                self->received_.push_back(r);
            }
            if (self->hangs_) {
                self->unanswered_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
                return;
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    guint ownerId_ = 0;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool named_ = false;
    std::vector<Received> received_;
    const bool hangs_;
    std::vector<GDBusMethodInvocation*> unanswered_;  // the service's thread only
};

TEST(Notification, SilentWithTitleAndBodyAndNoIcon) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    {
        FakeNotificationService service;
        ASSERT_TRUE(service.ready());

        App app("/nonexistent/config.json", std::make_shared<FakeClock>());
        // The page's call, as the page makes it: no argument, or the kind
        // of block that ended, which the host turns into its own text.
        const BindingTable table = makeBindings(app);
        for (const char* args : {"[]", R"(["focus"])", R"(["break"])"})
            ASSERT_TRUE(table.at("NotifyFinished")(args).ok) << args;  // each returns once answered

        const auto received = service.received();
        ASSERT_EQ(received.size(), 3u);
        const char* bodies[] = {"专注时间结束，休息一下吧", "专注时间结束，休息一下吧", "休息结束，开始专注吧"};
        for (size_t i = 0; i < received.size(); ++i) {
            EXPECT_EQ(received[i].summary, "Vantrel");
            EXPECT_EQ(received[i].body, bodies[i]);
            EXPECT_EQ(received[i].appIcon, "");
            EXPECT_EQ(received[i].suppressSound, true);
        }
    }
}

// The page's call, and with it the program's end (which waits for every
// call still running), must not wait the bus's 25 s for a service that took
// the call and went quiet.
TEST(Notification, AServiceThatNeverAnswersHoldsTheCallASecondOrTwoAtMost) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    FakeNotificationService service(/*hangs=*/true);
    ASSERT_TRUE(service.ready());

    App app("/nonexistent/config.json", std::make_shared<FakeClock>());
    const auto start = std::chrono::steady_clock::now();
    app.NotifyFinished();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(service.received().size(), 1u);
    EXPECT_LT(took, std::chrono::milliseconds(2500));
}

// A bus that accepts the connection and authenticates, then goes silent:
// the greeting must fall under the same bound as the call, or the finished
// countdown's call (and the program's end, which waits for it) is held for
// the bus's own time-out.
TEST(Notification, ABusThatGoesSilentAfterAuthenticationHoldsTheCallASecondOrTwoAtMost) {
    TempDir dir;
    std::string socketPath = dir.file("bus");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(STALLING_BUS_SCRIPT), socketPath.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawnp(&pid, "python3", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    ASSERT_EQ(line, "ready");

    {
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socketPath).c_str());
        App app("/nonexistent/config.json", std::make_shared<FakeClock>());
        auto notified = std::async(std::launch::async, [&] { app.NotifyFinished(); });
        const bool returned = notified.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        ::kill(pid, SIGKILL);  // lets a call stuck on the bus go, so the test ends
        ::waitpid(pid, nullptr, 0);
        EXPECT_TRUE(returned) << "the call waited on the silent bus";
    }
}

}  // namespace
