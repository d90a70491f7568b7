/**
 *  The service's options: its table of 21 value options read from the
 *  configuration file, the HOLDVANE_* environment and the command line (each
 *  overriding the one before), with the usage text and the derived sizes.
 *  Built on the main thread at start-up; read-only afterwards, so any thread
 *  may read it.
 */
#pragma once

#include <cstdint>
#include <string>

#include "base/toolbox/options.h"

class Options
{
public:
    /**
     *  Read all sources. Throws std::runtime_error with the message to show
     *  when a source fails or the mode is unknown. argv may be reordered.
     */
    Options(int argc, char *argv[]);
    virtual ~Options() = default;

    /**
     *  Write the usage text to the standard output stream.
     */
    static void usage(const char *program);

    /**
     *  The current text of an option, empty when no source gave it.
     */
    const std::string &get(const std::string &name) const { return _options.get(name); }

    /**
     *  The text of an option that some source gave (even empty), else the fallback.
     */
    std::string get(const std::string &name, const std::string &fallback) const { return _options.get(name, fallback); }

    /**
     *  How many buffered messages start a flush: "groupsize", by default
     *  half the prefetch, and never above the prefetch.
     */
    uint64_t groupsize() const;

    /**
     *  The smallest batch the reviver loads: "batchsize", else
     *  "rabbitmq-batchsize", else a quarter of "rabbitmq-throttle".
     */
    int32_t batchsize() const;

    /**
     *  A numeric option text as the service reads it: base 10, leading blanks
     *  and a sign allowed, reading stops at the first non-digit, no number is
     *  0, and the result is truncated to 32 bits.
     */
    static int32_t number(const std::string &text);

    /**
     *  The store the values live in.
     */
    const Kestrow::Toolbox::Options &options() const { return _options; }

private:
    Kestrow::Toolbox::Options _options;
};
