#include <iostream>
#include <stdexcept>

#include "service/options.h"

namespace
{

/**
 *  Runs the service with its options until it stops. An error while it runs
 *  is written bare to the standard error stream and gives -1.
 */
int run(const Options &options)
{
    try
    {
        // nothing beyond a valid configuration runs yet
        static_cast<void>(options);
        return 0;
    }
    catch (const std::runtime_error &error)
    {
        std::cerr << error.what() << std::endl;
        return -1;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    try
    {
        Options options(argc, argv);
        return run(options);
    }
    catch (const std::runtime_error &error)
    {
        std::cerr << error.what() << std::endl;
        Options::usage(argc > 0 ? argv[0] : "");
        return -1;
    }
}
