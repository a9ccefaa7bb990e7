/a
b/