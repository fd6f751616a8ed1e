// Process-wide facts about the operating system that the file classes consult, and the mapping of
// open flags onto the platform's file modes. The capability word is 0 until SetOSCapabilities
// runs at library start-up; then it is 7. Only its bit of value 2 is read: when set, byte-range
// locks are shared or exclusive by kind over 64-bit ranges and a waiting lock waits in the system;
// when clear they are always exclusive, over the low 32 bits of offset and length only.
#pragma once

class QmIOSystem {
public:
    // Asks the system for its version and sets the capability word; raises
    // "Could not retrieve OS version -- " with the system's text when it cannot tell.
    static void SetOSCapabilities();
    static int GetOSCapabilities();
    // Sets the word directly: for the library start-up's tests and for test programs that need
    // the path without the bit of value 2.
    static void SetOSCapabilityWord(int word);

    // The platform file mode for open flags; flags with neither QM_IO_READ nor QM_IO_WRITE raise
    // "Invalid file flags".
    static int MapOpenFlags(int flags);
    // The permission of a file that an open creates.
    static int MapOpenPermission(int flags);
    // Raises QmFileOpenFailedException "Error in <operation> file '<name>'.  <reason>" for the
    // platform's last error; operation is "opening" or "deleting".
    [[noreturn]] static void RaiseOpenFailure(const char* name, const char* operation);
};
