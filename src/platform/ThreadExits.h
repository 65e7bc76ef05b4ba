// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Keeps the end of every thread but the main one from faulting where the toolchain frees a
// thread's thread_local objects before their destructors run: MinGW-w64's GCC emulates TLS,
// and winpthreads runs the emulation's cleanup (which frees the copies) before libstdc++'s
// (which destroys them). The destructor then reads freed memory, and a fault there happens
// inside winpthreads' lock of its keys, which stays held: at the process's end libstdc++'s
// unload waits for that lock forever and the program never ends after Exit.
//
// Korvel's own code has no thread_local (the `layers` check refuses one). The one of Qt that
// worker threads make is the regular expressions' JIT stack, made by any match (QDir's name
// filters too) on any thread: on such a toolchain the JIT is switched off, so expressions run
// interpreted. Call first in main, before any expression is compiled. Nothing elsewhere.
void keepThreadExitsSafe();
