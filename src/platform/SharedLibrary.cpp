/*
 * Wraps one run-time loaded library handle and releases the previous one before each load and on
 * destruction. The error from the last load stays readable until the next load clears it.
 */
#include "platform/SharedLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <system_error>

namespace tarn::platform {

SharedLibrary::~SharedLibrary()
{
    unload();
}

bool SharedLibrary::load(const std::filesystem::path &absolutePath)
{
    // Unloading first means a failed load leaves nothing loaded, not the previous library.
    unload();
    m_lastError = 0;
    m_errorString.clear();
    if (!absolutePath.is_absolute()) {
        m_lastError = errorInvalidParameter;
        m_errorString = "not an absolute path";
        return false;
    }
#if defined(_WIN32)
    HMODULE module = ::LoadLibraryW(absolutePath.c_str());
    if (!module) {
        m_lastError = ::GetLastError();
        m_errorString = "LoadLibraryW failed";
        return false;
    }
    m_module = module;
#else
    std::error_code ec;
    // dlopen gives no error number, so a missing file is checked here first; this lets it report
    // errorModuleNotFound, while every other dlopen failure reports errorBadFormat.
    if (!std::filesystem::exists(absolutePath, ec)) {
        m_lastError = errorModuleNotFound;
        m_errorString = "no such file";
        return false;
    }
    // RTLD_NOW resolves all symbols at load, so a library with unresolved imports fails here and
    // not at a later call. RTLD_LOCAL keeps its symbols from being used to resolve libraries
    // loaded later.
    void *module = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *text = ::dlerror();
        m_lastError = errorBadFormat;
        m_errorString = text ? text : "dlopen failed";
        return false;
    }
    m_module = module;
#endif
    m_path = absolutePath;
    return true;
}

void SharedLibrary::unload()
{
    if (!m_module)
        return;
#if defined(_WIN32)
    ::FreeLibrary(static_cast<HMODULE>(m_module));
#else
    ::dlclose(m_module);
#endif
    m_module = nullptr;
    // The path is cleared together with the handle, so path() is empty whenever isLoaded() is
    // false.
    m_path.clear();
}

void *SharedLibrary::resolve(const char *symbol) const
{
    if (!m_module || !symbol)
        return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(m_module), symbol));
#else
    return ::dlsym(m_module, symbol);
#endif
}

} // namespace tarn::platform
