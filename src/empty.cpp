// Keeps the core library non-empty while no plug-in source exists yet.
