#include "service/log/log.h"

#include <iostream>

#include "base/toolbox/datetime.h"

void Log::write(const std::string &message)
{
    write(std::cerr, message);
}

void Log::write(std::ostream &stream, const std::string &message)
{
    // built first, so that lines of two threads do not mix
    Kestrow::Toolbox::DateTime now;
    const char *stamp = now.sql(false);
    std::string line;
    line.reserve(message.size() + 24);
    line.append("[").append(stamp ? stamp : "").append("] ").append(message).append("\n");
    stream << line << std::flush;
}
