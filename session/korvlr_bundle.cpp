// The session bundle KorvLR_Pro. Its exports come from the OS layer and the session core,
// linked in whole; the session entry points land beside this file.
