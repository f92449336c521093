#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tarn::platform {

// A library loaded at run time (LoadLibraryW/GetProcAddress/FreeLibrary on
// Windows, dlopen/dlsym/dlclose elsewhere). Loads only by absolute path, so no
// search order can substitute another file. The library is released when the
// object is destroyed or unload() is called.
class SharedLibrary {
public:
    // Win32-style numbers reported by lastError() where the system has none.
    static constexpr std::uint32_t errorInvalidParameter = 87; // not an absolute path
    static constexpr std::uint32_t errorModuleNotFound = 126;  // no such file
    static constexpr std::uint32_t errorBadFormat = 193;       // present but not loadable

    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    // Releases any library held, then loads the file. False on failure, with
    // lastError() and errorString() describing it.
    bool load(const std::filesystem::path &absolutePath);
    void unload();
    bool isLoaded() const { return m_module != nullptr; }
    const std::filesystem::path &path() const { return m_path; }

    // Address of an exported symbol, or null.
    void *resolve(const char *symbol) const;

    // GetLastError() of the failed load on Windows; one of the numbers above elsewhere.
    std::uint32_t lastError() const { return m_lastError; }
    const std::string &errorString() const { return m_errorString; }

private:
    void *m_module = nullptr;
    std::filesystem::path m_path;
    std::uint32_t m_lastError = 0;
    std::string m_errorString;
};

} // namespace tarn::platform
