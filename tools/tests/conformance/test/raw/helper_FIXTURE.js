// Not a test: helper files are never run.
throw new Error("a fixture helper ran");
