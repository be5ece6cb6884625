// Keeps every shared library a test loaded (the GL driver above all) in memory
// until the process ends, so the leak checker can still name the library of
// an allocation left by a driver that would otherwise be unloaded first; the
// suppressions in tests/lsan.supp match by library name. Link this file into
// any test program that draws.
#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

class ResidentLibraries : public ::testing::Environment
{
public:
    void TearDown() override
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
};

const ::testing::Environment* const residentLibraries =
    ::testing::AddGlobalTestEnvironment(new ResidentLibraries);

} // namespace
