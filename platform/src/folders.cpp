// filled in by the platform runtime work
