/* Preloaded by scripts/sanitize (address pass): keeps every shared object
 * mapped until the process ends. ALSA and JACK unload their plug-ins with
 * dlclose, after which LeakSanitizer can no longer name the library behind a
 * leak and a suppression cannot match it; with the plug-ins still mapped the
 * leak is reported with its library and lsan.supp can name it. */
int dlclose(void *handle)
{
    (void)handle;
    return 0;
}
