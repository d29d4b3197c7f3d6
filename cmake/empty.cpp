// Keeps a library linkable while its folders hold no source yet.
