#pragma once
// A user name and password for the broker's PLAIN login. A plain copyable value; any thread.
// The library's default login is a process-wide setting, safe to read and set from any thread.
// The password is a secret: nothing here prints or logs it.
#include <string>

namespace AMQP
{

class Login
{
public:
    // The default login (see defaultLogin).
    Login();
    Login(std::string user, std::string password);
    virtual ~Login() = default;

    Login(const Login &) = default;
    Login(Login &&) = default;
    Login &operator=(const Login &) = default;
    Login &operator=(Login &&) = default;

    const std::string &user() const { return _user; }
    const std::string &password() const { return _password; }

    // The SASL PLAIN response: NUL, user, NUL, password.
    std::string saslPlain() const;

    // The login of addresses without credentials: AMQP_DEFAULT_USER and AMQP_DEFAULT_PASSWORD,
    // read once at the first use in the process ("plorn" for each one that is unset), until
    // setDefaultLogin replaces it.
    static Login defaultLogin();
    static void setDefaultLogin(const Login &login);

private:
    std::string _user;
    std::string _password;
};

} // namespace AMQP
