/*
 * Keeps one process-wide default login behind a mutex and builds the broker's login response from
 * a user and password. A default-constructed Login copies that setting, which is created from the
 * environment on first use and can be replaced later.
 */
#include "amqp/login.h"
#include <cstdlib>
#include <mutex>
#include <utility>

namespace AMQP
{

namespace
{

// The operator can change the built-in default without rebuilding.
std::string fromEnvironment(const char *name)
{
    const char *value = std::getenv(name);
    // A variable that is set but empty gives an empty string, not the fallback.
    return value ? value : "plorn";
}

struct DefaultLogin
{
    std::mutex mutex;
    Login login;
};

DefaultLogin &setting()
{
    // Uses the two-argument constructor because Login() would call back into setting() while this
    // static is still being initialised.
    static DefaultLogin instance{{},
                                 Login(fromEnvironment("AMQP_DEFAULT_USER"), fromEnvironment("AMQP_DEFAULT_PASSWORD"))};
    return instance;
}

} // namespace

Login::Login() : Login(defaultLogin()) {}

Login::Login(std::string user, std::string password) : _user(std::move(user)), _password(std::move(password)) {}

std::string Login::saslPlain() const
{
    std::string response;
    // The 2 counts the NULs: user "ab" and password "xyz" give 7 octets.
    response.reserve(_user.size() + _password.size() + 2);
    response.push_back('\0');
    response.append(_user);
    response.push_back('\0');
    response.append(_password);
    return response;
}

Login Login::defaultLogin()
{
    DefaultLogin &current = setting();
    std::lock_guard<std::mutex> lock(current.mutex);
    // The copy is made before the lock is released.
    return current.login;
}

void Login::setDefaultLogin(const Login &login)
{
    DefaultLogin &current = setting();
    std::lock_guard<std::mutex> lock(current.mutex);
    current.login = login;
}

} // namespace AMQP
