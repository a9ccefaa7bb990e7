// The plain profile: no "version", no "code".
print(typeof Object.version, typeof TypeError.prototype.code, typeof Infinity, typeof eval, Number.MAX_VALUE > 1e308);
