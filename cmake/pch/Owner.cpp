// The unit that owns a set of precompiled headers; it holds no code.
