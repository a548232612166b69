// The transport frame lands here.
