/*
 * Defines the process-wide log hook, which is null until one is installed.
 */
#include "dmlib/debug/dm_log.h"

dm_log_fn dm_log_hook = nullptr;
