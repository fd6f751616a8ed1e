// The library's start-up and shut-down, called once each by the embedding program: InitializeLibrary
// before it uses the library, FinalizeLibrary when it is done. Between them the process-wide
// registries exist. Neither routine catches anything or adds a call-path entry: a failing step
// leaves the later steps undone and its exception reaches the caller unchanged.
//
// The two hooks are the embedding program's place for its own start-up and shut-down work; they
// run last and start as NullLibraryHook. Nothing in the library assigns them.
#pragma once

using QmLibraryHook = void (*)();

void NullLibraryHook();
extern QmLibraryHook LibraryStartUpHook;
extern QmLibraryHook LibraryShutDownHook;

// Makes the default format library, fills the file-kind registry (TXD, TXV, CBF, GZip, PAD
// clustered at 0 to 4), builds the flag-type registry, records the operating system's locking
// capability, registers the record-action readers, fills the filter registry, then calls
// LibraryStartUpHook. The readers stay registered to the end of the program, so a second start-up
// in one process raises QmRecordActionAgain at that step.
void InitializeLibrary();
// Empties the filter registry, deletes the format library, empties the file-kind registry,
// deletes the flag-type registry, frees the allocation routine's reserve block (the next
// allocation takes a new one), then calls LibraryShutDownHook. Safe without an earlier
// InitializeLibrary.
void FinalizeLibrary();
