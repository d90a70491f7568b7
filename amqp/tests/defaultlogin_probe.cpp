// Exits 0 when the default login of a fresh process is USER and PASSWORD (the arguments), both
// for a Login of its own and for an address without credentials. Prints nothing.
#include <cstring>
#include "amqp/address.h"
#include "amqp/login.h"

int main(int argc, char **argv)
{
    if (argc != 3) return 2;
    AMQP::Login login;
    if (login.user() != argv[1] || login.password() != argv[2]) return 3;
    const char *text = "amqp://broker";
    AMQP::Address address(text, std::strlen(text));
    if (address.login().user() != argv[1] || address.login().password() != argv[2]) return 4;
    return 0;
}
