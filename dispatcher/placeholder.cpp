// The SDK dispatcher lands here.
