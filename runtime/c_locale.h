#pragma once
// The "C" locale as an object, for the few conversions that would otherwise follow
// the process locale (decimal points, weekday and month names). Texts that are read
// back or written to logs and files must read the same on every desktop.

#include <locale.h>

// Created on first use and kept for the life of the process; safe from any thread.
locale_t krel_c_locale();
