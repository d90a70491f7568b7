// Logins: the PLAIN response and the default login with its environment override.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include "amqp/address.h"
#include "amqp/login.h"

// Declared outside the unnamed namespace so that it names the C library's variable. Inside, it
// would be a different one.
extern char **environ;

using AMQP::Login;

namespace
{

// The response is a zero octet, the user, a zero octet and the password, with no escaping. User
// and password of 5 octets each give 1 + 5 + 1 + 5 = 12. The lengths are spelled out because the
// literals contain zeros, and the last case has one within the password too.
TEST(Login, SaslPlain)
{
    struct Case
    {
        std::string user, password, response;
    };
    const Case cases[] = {
        {"plorn", "plorn", std::string("\0plorn\0plorn", 12)},
        {"", "", std::string("\0\0", 2)},
        {"alice", "", std::string("\0alice\0", 7)},
        {"al:ice", "p@ss:w\xc3\xb6rd", std::string("\0al:ice\0p@ss:w\xc3\xb6rd", 18)},
        {"a", std::string("x\0y", 3), std::string("\0a\0x\0y", 6)},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(c.response, Login(c.user, c.password).saslPlain()) << c.user;
    }
}

// Measures the text with strlen, so it needs a terminated, non-null string.
AMQP::Address parse(const char *text)
{
    return AMQP::Address(text, std::strlen(text));
}

// Restores the process's default login when a test that changes it ends.
class DefaultLogin : public ::testing::Test
{
protected:
    // GoogleTest calls this even after a failed assertion, so a changed default can't leak into
    // later tests.
    void TearDown() override { Login::setDefaultLogin(_saved); }

private:
    // Initialised when the fixture is built, which happens anew for each test and before its body
    // runs.
    Login _saved = Login::defaultLogin();
};

TEST_F(DefaultLogin, SetterChangesLaterDefaultsOnly)
{
    // This login and the address below must be made before the setter is called, as they stand for
    // values that already took the old default.
    Login before;
    AMQP::Address early = parse("amqp://broker");
    Login::setDefaultLogin(Login("carol", "c-pass"));

    EXPECT_EQ("carol", Login().user());
    EXPECT_EQ("c-pass", Login().password());
    AMQP::Address late = parse("amqp://broker");
    EXPECT_EQ("carol", late.login().user());
    EXPECT_EQ("c-pass", late.login().password());

    // values already made keep theirs, and explicit credentials win
    EXPECT_EQ(before.user(), early.login().user());
    EXPECT_EQ(before.password(), early.login().password());
    AMQP::Address explicitLogin = parse("amqp://dave@broker");
    EXPECT_EQ("dave", explicitLogin.login().user());
    // A user without a password gives an empty password. The default's password isn't mixed in,
    // although a default with one is set at this point.
    EXPECT_EQ("", explicitLogin.login().password());
}

// Sets an environment variable for one scope and puts the old state back.
class ScopedEnv
{
public:
    // Keeps only the pointer to name, which must therefore outlive the object; the old value is
    // copied, because setenv may overwrite or free what getenv returned.
    ScopedEnv(const char *name, const char *value) : _name(name)
    {
        const char *old = getenv(name);
        if (old) _old = old;
        // Tells a variable that was unset from one that was empty. _old is empty in both cases,
        // but only the first may end in unsetenv.
        _had = old != nullptr;
        setenv(name, value, 1);
    }
    ~ScopedEnv() { _had ? setenv(_name, _old.c_str(), 1) : unsetenv(_name); }

private:
    const char *_name;
    std::string _old;
    bool _had;
};

// The default is already fixed by the time the variables change, so this process can't show that
// they have an effect. That takes a new process, which probe below starts.
TEST_F(DefaultLogin, EnvironmentIsReadOnce)
{
    Login first = Login::defaultLogin();
    ScopedEnv user("AMQP_DEFAULT_USER", "late-user");
    ScopedEnv password("AMQP_DEFAULT_PASSWORD", "late-pass");
    Login second = Login::defaultLogin();
    EXPECT_EQ(first.user(), second.user());
    EXPECT_EQ(first.password(), second.password());
}

// Runs the probe with the given AMQP_DEFAULT_* variables (nullptr: unset) and the default login it
// must see; returns its exit status.
int probe(const char *user, const char *password, const char *expectUser, const char *expectPassword)
{
    std::vector<std::string> storage;
    for (char **e = environ; *e; ++e)
    {
        // Drops inherited variables with this 13-character prefix, so that only the arguments
        // decide what the child sees.
        if (std::strncmp(*e, "AMQP_DEFAULT_", 13) != 0) storage.emplace_back(*e);
    }
    // An empty string still adds an entry, "AMQP_DEFAULT_USER=", so the variable is set with no
    // value. Only nullptr leaves it out.
    if (user) storage.push_back(std::string("AMQP_DEFAULT_USER=") + user);
    if (password) storage.push_back(std::string("AMQP_DEFAULT_PASSWORD=") + password);
    std::vector<char *> env;
    // Pointers are taken only once storage is complete. A later push_back could move the strings
    // and leave them dangling.
    for (std::string &s : storage) env.push_back(&s[0]);
    env.push_back(nullptr);

    // argv wants writable characters, so the literals are copied into strings that live until the
    // child has been started.
    std::string path = DEFAULTLOGIN_PROBE, u = expectUser, p = expectPassword;
    char *argv[] = {&path[0], &u[0], &p[0], nullptr};
    pid_t pid;
    // posix_spawn returns an error number rather than setting a negative result, so anything but 0
    // means that no child was started.
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal has no exit status. It counts as -1, so a crash can't pass for the
    // 0 that the test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Rows with one variable set show that user and password are overridden independently, the other
// keeping its built-in value.
TEST(DefaultLoginEnvironment, OverridesTheBuiltInLogin)
{
    struct Case
    {
        const char *user, *password; // nullptr: unset
        const char *expectUser, *expectPassword;
    };
    const Case cases[] = {
        {nullptr, nullptr, "plorn", "plorn"},
        {"alice", nullptr, "alice", "plorn"},
        {nullptr, "s3cret", "plorn", "s3cret"},
        {"alice", "pa:ss@word", "alice", "pa:ss@word"},
        {"", "", "", ""}, // set but empty is a value, not "unset"
    };
    for (const Case &c : cases)
    {
        // Null pointers are replaced by a text here, because building a std::string from one is
        // undefined.
        SCOPED_TRACE(std::string(c.user ? c.user : "(unset)") + " / " + (c.password ? c.password : "(unset)"));
        EXPECT_EQ(0, probe(c.user, c.password, c.expectUser, c.expectPassword));
    }
}

} // namespace
