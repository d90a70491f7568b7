// The process of the TLS tests: libssl in its global scope, as a program that links it (the
// service does, through libmongoc) has it; the test CA as the only trusted certificate; and
// SIGPIPE ignored, as the service ignores it (TLS writes go through write(2)).
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string>

namespace
{

struct Preload
{
    Preload()
    {
        for (const char *name : {"libssl.so.3", "libssl.so"})
            if (dlopen(name, RTLD_NOW | RTLD_GLOBAL) != nullptr) break;
        setenv("SSL_CERT_FILE", HOLDVANE_TEST_TLS_DIR "/ca.pem", 1);
        setenv("SSL_CERT_DIR", HOLDVANE_TEST_TLS_DIR "/no-such-directory", 1);
        signal(SIGPIPE, SIG_IGN);
    }
} preload;

} // namespace
