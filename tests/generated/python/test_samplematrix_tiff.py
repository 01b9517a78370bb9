"""The sample-value matrix over the rows of matrix_tiff.py: every row converted by
`orvanta convert`, read by the Python readers and created by the front end gives the values
its file holds, or the same one-line refusal (samplematrix.py)."""

import unittest

import matrix_tiff
import samplematrix


class SampleMatrixTiffTest(samplematrix.MatrixCase):
    def test_every_row(self):
        self.check_rows(matrix_tiff.ROWS)


if __name__ == "__main__":
    unittest.main()
