// Keeps the GL driver and every other shared library a test loads in memory
// until the process ends, so the leak checker can still name the library of an
// allocation the driver left behind (tests/lsan.supp matches by library name);
// SFML unloads the driver whenever its last GL object goes, often before the
// check. It also keeps the software rasteriser to the drawing thread: the leak
// checker now and then crashed on its worker threads at exit. Link this file,
// with sfml-window, into any test program that draws.
#include <dlfcn.h>
#include <link.h>

#include <SFML/Window/Context.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

void keepLoadedLibrariesResident()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    // Opened outside the iteration, which holds the loader's list lock.
    for (const std::string& name : names)
        if (void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose(handle);
}

class ResidentLibraries : public ::testing::Environment
{
public:
    void SetUp() override
    {
        setenv("LP_NUM_THREADS", "0", 0);
        // A context loads the driver; it is pinned before the context goes.
        sf::Context context;
        keepLoadedLibrariesResident();
    }
    // Libraries loaded later, while the tests ran.
    void TearDown() override { keepLoadedLibrariesResident(); }
};

const ::testing::Environment* const residentLibraries =
    ::testing::AddGlobalTestEnvironment(new ResidentLibraries);

} // namespace
