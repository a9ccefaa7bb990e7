// Program stand-ins for engine parts that the object model and runtime call but that are not built
// yet: none are left. The library stays so that programs keep linking it while parts land.
