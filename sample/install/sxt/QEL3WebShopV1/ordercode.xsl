<?xml version="1.0" encoding="UTF-8"?>
<!-- The order code of a basket row: the code it is priced for (its stroke, its
     configuration) before the catalogue's type code, as every print shows it. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template name="order-code">
    <xsl:choose>
      <xsl:when test="normalize-space(@ID1) != ''"><xsl:value-of select="@ID1"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="@TYPE"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
