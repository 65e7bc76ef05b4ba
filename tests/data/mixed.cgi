one
two
threefour
