/**
 *  Writes the service's log lines: "[" + UTC time + "] " + message, one
 *  line, flushed. Any thread may write; a line is written in one piece.
 */
#pragma once

#include <ostream>
#include <string>

class Log
{
public:
    /**
     *  One line to the standard error stream, stamped with the time of writing.
     */
    static void write(const std::string &message);

    /**
     *  The same line to another stream.
     */
    static void write(std::ostream &stream, const std::string &message);
};
