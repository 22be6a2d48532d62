/*
 * Hands the process to host::app_entry, which never returns.
 */
#include "host/run.h"

int main() { host::app_entry(); }
