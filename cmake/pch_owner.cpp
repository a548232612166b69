// Owner of the libraries' precompiled header.
