// Files served from worker threads, against curl; worker threads and cookies.
#include "httpd/server/file.h"
#include "httpd/server/tests/support/fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace
{

using namespace Kestrow::Httpd;
using namespace Kestrow::Httpd::Testing;

// serves the files under a root; a few targets exercise the worker itself
class Files : public Handler
{
public:
    explicit Files(std::string root) : _root(std::move(root)) {}

    // Each branch returns nullptr; the answer comes from the connection here or from a worker
    // started on it. The worker lambdas capture features by value because the local one is gone
    // once this method returns.
    Collector *onFetch(Connection *connection, const Header &header) override
    {
        std::string target = header.resource().target();
        Features features(header);
        if (target == "/cookie")
        {
            connection->result(features, 200);
            connection->headers(features);
            // Lengths are passed along with the strings. The name holds a space and the value a
            // slash, so both have to be encoded: the line expected is a+b=x%2fy, with the
            // attributes appended unencoded after "; ".
            connection->cookie("a b", 3, "x/y", 3, "Path=/", 6);
            connection->cookie("n", 1, "v", 1, "", 0);
            connection->header("content-length", 14, "0", 1);
            // The head is written piece by piece in this branch, so the blank line that ends it
            // has to be added by hand, after the last header and before the flush.
            connection->buffer("\r\n", 2);
            connection->flush();
            connection->finalize(features);
            return nullptr;
        }
        if (target == "/twice")
        {
            // one worker at a time, and none once the request is answered
            bool first = connection->thread([connection, features] { connection->response(features, 204); });
            bool second = connection->thread([] {});
            // Adds 1 only if the first worker was accepted and the second turned down. If the
            // first were refused, nothing would answer the request and curl would run into its
            // time limit.
            refused += first && !second;
            return nullptr;
        }
        if (target == "/answered")
        {
            connection->close(features, 410, "gone");
            // The request is already answered with 410, so a worker must be turned down even
            // though none ever ran for it.
            refused += !connection->thread([] {});
            return nullptr;
        }
        if (target == "/throws")
        {
            // The exception leaves the worker's own function. RefusedAndFailing expects it to end
            // as a 500 with an empty body, so the text "broken" must not reach the client.
            connection->thread([] { throw std::runtime_error("broken"); });
            return nullptr;
        }
        if (target == "/shrinks")
        {
            // opened, then cut short before it is read
            auto file = std::make_shared<Realpath>(_root + "/shrinking");
            // The cut must come after Realpath is built and before the worker starts: 100000 bytes
            // shrink to 10 in between. The file stays short, so a second request in the same
            // fixture would find nothing left to cut.
            EXPECT_EQ(truncate((_root + "/shrinking").c_str(), 10), 0);
            // The lambda shares ownership of file, which keeps it alive until the worker is done
            // with it, long after this method has returned.
            connection->thread([connection, features, file] { File(*file).sendto(connection, features, {}); });
            return nullptr;
        }
        connection->filethread(features, _root + target);
        return nullptr;
    }

    // HEAD goes through the same branches as GET. The method travels in the Features made from the
    // header, and a file's answer must then keep its content-length but leave out the body.
    Collector *onHead(Connection *connection, const Header &header) override { return onFetch(connection, header); }

    // Counts the workers turned down as expected: one for /twice and one for /answered, hence the
    // 2 in RefusedAndFailing. It is atomic because the handler adds to it while the test's own
    // thread is busy waiting for curl.
    std::atomic<int> refused{0};

private:
    std::string _root;
};

struct Answer
{
    std::string status;
    // A name that occurs twice keeps only its last value, which is why the Cookies test searches
    // the raw output instead.
    std::map<std::string, std::string> headers;
    std::string body;
};

// curl's answer: status line, headers in lower case, body
Answer curl(const std::string &arguments)
{
    // The arguments pass through a shell, so callers put headers with spaces, stars or double
    // quotes in single quotes. The time limit turns a server that never answers into a failed
    // comparison instead of a hanging test.
    std::string command = "curl -s -i --max-time 20 " + arguments;
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    char block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, pipe)) > 0) out.append(block, got);
    pclose(pipe);
    Answer answer;
    size_t end = out.find("\r\n\r\n");
    // Without a complete head the Answer stays empty, so a refused connection or a timeout shows
    // up as a wrong status in the calling test.
    if (end == std::string::npos) return answer;
    // Keeps the line end of the last header, so that each search in the loop below finds one. For
    // "S\r\nA: b\r\n\r\n" end is 7 and head has 9 bytes; the loop starts at 3, finds the line end
    // at 7 and stops at 9.
    std::string head = out.substr(0, end + 2);
    answer.body = out.substr(end + 4);
    size_t eol = head.find("\r\n");
    answer.status = head.substr(0, eol);
    for (size_t at = eol + 2; at < head.size();)
    {
        size_t next = head.find("\r\n", at);
        std::string line = head.substr(at, next - at);
        size_t colon = line.find(": ");
        std::string name = line.substr(0, colon);
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char may hold.
        for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        answer.headers[name] = line.substr(colon + 2);
        at = next + 2;
    }
    return answer;
}

struct FilesFixture
{
    FilesFixture()
    {
        mkdir(root.c_str(), 0700);
        // The upper-case suffix checks that the type is found whatever the case of the suffix; the
        // file without one, "notes", has to be typed by its contents.
        write("page.HTML", "<html><body>hi</body></html>");
        write("script.js", "var a = 1;");
        write("style.css", "p {}");
        write("notes", "just some words\n");
        // The length is given because the bytes contain NULs, at the first of which a plain string
        // literal would end.
        write("image", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 29));
        write("shrinking", std::string(100000, 's'));
        mkdir((root + "/dir").c_str(), 0700);
        mkfifo((root + "/fifo").c_str(), 0600);
        symlink("/dev/zero", (root + "/zero").c_str());
    }
    // Runs before the members are destroyed, so the server still exists while its directory is
    // removed.
    ~FilesFixture() { std::system(("rm -rf " + root).c_str()); }

    void write(const std::string &name, const std::string &contents)
    {
        std::ofstream(root + "/" + name, std::ios::binary) << contents;
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(fixture.port) + path; }

    // The process id keeps test programs that run at the same time apart. The order of these three
    // members matters: files is built from root and fixture takes a pointer to files, and
    // destruction in reverse ends the fixture before its handler.
    std::string root = std::string(HOLDVANE_BINARY_DIR) + "/served-" + std::to_string(getpid());
    Files files{root};
    Fixture fixture{0, &files};
};

TEST(FileServing, TypesTagsAndConditions)
{
    FilesFixture f;
    struct Case
    {
        std::string path, type;
    };
    const Case cases[] = {
        {"/page.HTML", "text/html"},
        {"/script.js", "text/javascript"},
        {"/style.css", "text/css"},
        {"/notes", "text/plain; charset=us-ascii"},
        {"/image", "image/png; charset=binary"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.path);
        Answer answer = curl(f.url(c.path));
        EXPECT_EQ(answer.status, "HTTP/1.1 200 OK");
        EXPECT_EQ(answer.headers["content-type"], c.type);
        EXPECT_EQ(answer.headers["cache-control"], "no-cache");
        EXPECT_EQ(answer.headers["content-length"], std::to_string(answer.body.size()));
    }

    Answer first = curl(f.url("/notes"));
    std::string tag = first.headers["etag"];
    // the MD5 digest of "just some words\n"
    EXPECT_EQ(tag, "\"c50a1014a6695f5abbce05dc40a7e0db\"");
    std::string modified = first.headers["last-modified"];
    // The server's own last-modified value is sent back unchanged, so the two times are equal;
    // equal has to count as not modified.
    std::string since = "-H 'If-Modified-Since: " + modified + "' ";

    // 304 only with the tag (or *) and a time not before the file's
    Answer same = curl("-H 'If-None-Match: " + tag + "' " + since + f.url("/notes"));
    EXPECT_EQ(same.status, "HTTP/1.1 304 Not Modified");
    EXPECT_EQ(same.headers["content-length"], "0");
    EXPECT_EQ(same.headers["etag"], tag);
    EXPECT_EQ(same.body, "");
    // The first tag does not match, but the star after it in the same list does.
    EXPECT_EQ(curl("-H 'If-None-Match: W/\"x\", *' " + since + f.url("/notes")).status, "HTTP/1.1 304 Not Modified");
    // A matching tag alone is not enough here: without a time the file is sent again in full.
    EXPECT_EQ(curl("-H 'If-None-Match: " + tag + "' " + f.url("/notes")).status, "HTTP/1.1 200 OK");
    EXPECT_EQ(curl("-H 'If-None-Match: \"other\"' " + since + f.url("/notes")).status, "HTTP/1.1 200 OK");
    EXPECT_EQ(
        curl("-H 'If-None-Match: " + tag + "' -H 'If-Modified-Since: Thu, 01 Jan 1970 00:00:01 GMT' " + f.url("/notes"))
            .status,
        "HTTP/1.1 200 OK");

    // HEAD: the head alone, with the length of the body it would have
    Answer head = curl("-I " + f.url("/notes"));
    EXPECT_EQ(head.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(head.headers["content-length"], "16");
    EXPECT_EQ(head.body, "");
}

TEST(FileServing, LargeFilesAndKeepAlive)
{
    FilesFixture f;
    std::string big(20 * 1024 * 1024 + 7, '\0');
    // Each block of 4096 bytes gets its own number, modulo 256, so a block that is lost, repeated
    // or out of place spoils the comparison. The size is no multiple of the block, and min keeps
    // the last memset to the 7 bytes left.
    for (size_t i = 0; i < big.size(); i += 4096)
        std::memset(&big[i], static_cast<int>(i / 4096), std::min<size_t>(4096, big.size() - i));
    f.write("big", big);
    std::string out = f.root + "/copy";
    // two requests on one connection: the worker hands the connection back for the second
    std::string command = "curl -s --max-time 60 -o " + out + " " + f.url("/big") + " -o " + out + "2 " +
                          f.url("/notes") + " -w '%{num_connects}'";
    FILE *pipe = popen(command.c_str(), "r");
    char connects[16] = {0};
    fread(connects, 1, sizeof connects - 1, pipe);
    pclose(pipe);
    // curl prints the number of new connections after each transfer: 1 for the first and 0 for the
    // second, which gives "10". A second connection would give "11".
    EXPECT_STREQ(connects, "10");
    std::string copy(big.size() + 1, '\0');
    std::ifstream(out, std::ios::binary).read(&copy[0], static_cast<std::streamsize>(copy.size()));
    copy.resize(big.size());
    EXPECT_TRUE(copy == big);
    // The last 7 bytes of big are block 5120, filled with 5120 modulo 256, which is 0, just like
    // the unread rest of copy. A missing tail would therefore pass the comparison above; only the
    // size on disk shows it.
    struct stat status;
    ASSERT_EQ(stat(out.c_str(), &status), 0);
    EXPECT_EQ(static_cast<size_t>(status.st_size), big.size());
}

TEST(FileServing, RequestsThatCameWhileAWorkerRanAreReadAfterIt)
{
    FilesFixture f;
    Client client(f.fixture.port);
    // Both requests go out in one send, so the second can already be waiting when the worker for
    // the first starts. It must be neither lost nor answered first.
    client.send("GET /notes HTTP/1.1\r\nHost: x\r\n\r\nGET /script.js HTTP/1.1\r\nHost: x\r\n\r\n");
    Reader reader(client);
    Response first = reader.read();
    EXPECT_EQ(first.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(first.body, "just some words\n");
    Response second = reader.read();
    EXPECT_EQ(second.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(second.body, "var a = 1;");
}

TEST(FileServing, RefusedAndFailing)
{
    FilesFixture f;
    struct Case
    {
        std::string path, status, body;
    };
    const Case cases[] = {
        {"/missing", "HTTP/1.1 404 Not Found", "No such file or directory"},
        {"/dir", "HTTP/1.1 404 Not Found", "not a real file"},
        // neither waits for a writer nor reads for ever
        {"/fifo", "HTTP/1.1 404 Not Found", "not a real file"},
        {"/zero", "HTTP/1.1 404 Not Found", "not a real file"},
        // a file that is shorter than its size when read is not sent as if whole
        {"/shrinks", "HTTP/1.1 500 Internal Server Error", "file changed while read"},
        {"/throws", "HTTP/1.0 500 Internal Server Error", ""},
        {"/answered", "HTTP/1.1 410 Gone", "gone"},
        {"/twice", "HTTP/1.1 204 No Content", ""},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.path);
        Answer answer = curl(f.url(c.path));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
    }
    EXPECT_EQ(f.files.refused.load(), 2);
}

TEST(FileServing, Cookies)
{
    FilesFixture f;
    std::string command = "curl -s -i " + f.url("/cookie");
    FILE *pipe = popen(command.c_str(), "r");
    char block[4096];
    // fread goes on until the block is full or curl closes the pipe, so one call gathers the whole
    // of this short answer.
    size_t got = fread(block, 1, sizeof block, pipe);
    pclose(pipe);
    std::string out(block, got);
    EXPECT_NE(out.find("\r\nset-cookie: a+b=x%2fy; Path=/\r\n"), std::string::npos) << out;
    // The line ends on both sides pin down the whole line: empty attributes must not leave a "; "
    // behind.
    EXPECT_NE(out.find("\r\nset-cookie: n=v\r\n"), std::string::npos) << out;
}

} // namespace
