// A DLL of no code of its own: its four calls are forwarded by its export table
// (Forwarder.def) to Bremmel.dll, which in the test's process is the simulated one.
