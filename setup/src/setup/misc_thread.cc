/*
 * Registers the worker while its loop runs; the destructor calls Stop while the Cleanup override
 * still exists.
 */
#include "setup/misc_thread.h"

MiscThread::MiscThread() : obase::FrameworkThread("misc thread (global)") {}

MiscThread::~MiscThread() { Stop(); }

void MiscThread::Init() { obase::ThreadManager::RegisterThread(identifier_); }

void MiscThread::Cleanup() { obase::ThreadManager::UnregisterThread(); }
