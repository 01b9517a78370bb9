/* The shared reader pointer that the reader functions answer (`IReaderPtr` in the table). */


