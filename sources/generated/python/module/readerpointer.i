/* The shared reader pointer that the reader functions answer (`IReaderPtr` in the table):
 * `std::shared_ptr<IReader>`, opaque to scripts. A new one is empty; `DataProvider_GetReader`
 * answers one that shares a provider's reader, and `new_DataProvider` makes a provider over
 * the reader it holds. Its class stands here, with the containers, though the readers use it
 * earlier.
 */

%rename("%s") IReaderPtr;
class IReaderPtr {
 public:
  IReaderPtr();
};
