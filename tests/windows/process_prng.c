/* bcryptprimitives.dll with the one export the Codex agent's Windows build
 * imports from it, ProcessPrng, for Wine versions that lack it (Wine 8).
 * Placed beside codex.exe in the tests' copy only: the application's own
 * folder is searched before the system's, so no DLL override is needed.
 * Windows itself has the real one and never sees this file. */
#include <windows.h>

#include <bcrypt.h>

BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T size) {
    while (size > 0) {
        /* BCryptGenRandom takes a ULONG length; ProcessPrng a SIZE_T. */
        const ULONG chunk = size > 0x40000000u ? 0x40000000u : (ULONG)size;
        if (!BCRYPT_SUCCESS(BCryptGenRandom(NULL, data, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return FALSE;
        data += chunk;
        size -= chunk;
    }
    return TRUE;
}
