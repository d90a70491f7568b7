#pragma once
// The OpenSSL that the toolkit binds, found once per process: the libssl already loaded into the
// process when there is one, else the first libssl file of a list covering 1.0.0 to 3.x. For
// OpenSSL 1.0 it runs the library's global set-up, gives it a table of mutexes, and undoes both
// at exit. Made once and then only read, so any thread may bind through it.
#include <memory>
#include <mutex>

#include "base/dynamic/library.h"

namespace Kestrow
{
namespace OpenSSL
{

// the libssl file names tried in order, null-terminated
extern const char *const versions[];

// the symbol that tells that libssl (not only libcrypto) is in the process already
extern const char *const probe;

class Library : public Dynamic::Library
{
public:
    // the process-wide form: probe and versions
    Library();

    // the process when it exports probe, else the first file of names that opens (a
    // null-terminated list that must outlive the library); throws std::bad_function_call when
    // an OpenSSL 1.0 lacks a function of its set-up
    Library(const char *probe, const char *const *names);

    // for an OpenSSL 1.0 opened from a file: removes the own locking callback and runs the
    // library's clean-up; never throws
    ~Library() override;

    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // true when the bound library is OpenSSL 1.0 and its set-up ran here
    bool openssl10() const { return _openssl10; }

    // the mutexes given to OpenSSL 1.0; 0 when the library brought a callback of its own
    size_t locks() const { return _count; }

private:
    void setup();
    void cleanup();

    std::unique_ptr<std::mutex[]> _locks;
    size_t _count = 0;
    bool _openssl10 = false;
};

// the process-wide library, found on the first call (and tried again after a set-up that threw)
const Library &library();

// true when an OpenSSL was found, in the process or in a file
bool valid();

// the raw dlopen handle: the process's when OpenSSL was loaded already, else the file's; null
// when none was found
void *handle();

// true when the library can authenticate peers by DANE (1.1.0 and later)
bool supportsDane();

} // namespace OpenSSL
} // namespace Kestrow
