/**
 *  The long-option table that one command-line scan hands to
 *  getopt_long_only: value options first, then flags, each group in the
 *  order given, closed by an all-zero record. Lives for one scan; one thread.
 */
#pragma once

#include <getopt.h>

#include <string>
#include <vector>

namespace Kestrow
{
namespace Toolbox
{

class GetOpt
{
public:
    GetOpt(const std::vector<std::string> &values, const std::vector<std::string> &flags);
    GetOpt(const GetOpt &that) = delete;
    GetOpt &operator=(const GetOpt &that) = delete;
    virtual ~GetOpt() = default;

    /**
     *  The table, valid while this object lives.
     */
    const struct option *options() const { return _options.data(); }

private:
    // the records point into these copies
    std::vector<std::string> _names;
    std::vector<struct option> _options;
};

} // namespace Toolbox
} // namespace Kestrow
