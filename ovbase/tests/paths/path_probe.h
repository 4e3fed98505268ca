/*
 * Declares two C-linkage probes that return folder paths as C strings.
 */
#pragma once

extern "C" {
const char* OvPathProbeExecutableDirectory();
const char* OvPathProbeModuleDirectory();
}
