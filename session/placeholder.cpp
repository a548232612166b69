// The session bundle lands here.
