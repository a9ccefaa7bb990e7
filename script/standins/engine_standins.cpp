// Program stand-ins for engine parts the object model and runtime call but that are not built yet.
// Every such part is built now: programs link nothing in place of one, and this library stays empty
// until a later part needs a stand-in again.
