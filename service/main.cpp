#include <iostream>
#include <stdexcept>

#include "service/application.h"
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
        Application application(options);
        return application.run();
    }
    catch (const std::exception &error)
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
