// The model bundle lands here.
