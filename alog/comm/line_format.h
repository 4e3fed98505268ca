// Turns an entry record and its text into one line of the log file.
#pragma once

#include "alog_record.h"
#include "ptrbuffer.h"

// Appends one line at the buffer's position and advances past it. Without a record no header is
// written. Never allocates.
void alog_format_line(const ALogRecordInfo* record, const char* text, PtrBuffer* buffer);

// The letter printed for a level ("V".."F"; "F" out of range).
const char* alog_level_letter(int level);
